/*
 * Turns durations and gains as people write them into numbers, and refuses other text with a
 * message that quotes it. Both end in number(), which takes no sign, exponent or space, so units
 * and signs are taken off before it is called. The validators for the two write their result back
 * into the option's text for CLI11 to convert, while the one for whole numbers only judges. An
 * empty string returned by a validator means that the text is accepted.
 */
#include "cli/values.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kemoasio_tool {
namespace {

// A plain non-negative decimal number ("90", "1.5"), all of the text.
std::optional<double> number(const std::string& text) {
    // from_chars by itself would also take "-1", "1e3", "inf" or "nan"; the character test rules
    // these out first.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end has to be reached as well: "1.2.3" passes the character test, but the conversion
    // stops at the second point.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool endsWith(const std::string& text, const std::string& end) {
    // The text must be longer than the ending, so a bare "s" or "dB" does not count as a unit with
    // an empty number before it.
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::optional<double> parseDuration(const std::string& text) {
    if (const size_t colon = text.find(':'); colon != std::string::npos) {
        // [h:]m:ss, the seconds below 60 (and with their decimals).
        double total = 0;
        size_t start = 0;
        int fields = 0;
        while (true) {
            const size_t next = text.find(':', start);
            const std::string field = text.substr(start, next == std::string::npos ? std::string::npos : next - start);
            const bool last = next == std::string::npos;
            // Only the last field may have decimals: "1:30.5" is 90.5 seconds, "1.5:30" is
            // refused. An empty field, as in ":30" or "1:", fails in number().
            const auto value =
                last ? number(field) : (field.find('.') == std::string::npos ? number(field) : std::nullopt);
            // The first field has no upper limit, so "90:00" is taken as 5400 seconds, while
            // "1:60" is refused.
            if (!value || (fields > 0 && *value >= 60)) return std::nullopt;
            // Each further field moves the sum up by a factor of 60: "1:02:03" goes 1, 62, 3723.
            total = total * 60 + *value;
            if (++fields > 3) return std::nullopt;
            if (last) break;
            start = next + 1;
        }
        return total;
    }
    // Must come before the test for "s", which "500ms" would pass too, leaving "500m" for number()
    // to refuse.
    if (endsWith(text, "ms")) {
        const auto value = number(text.substr(0, text.size() - 2));
        return value ? std::optional<double>(*value / 1000) : std::nullopt;
    }
    if (endsWith(text, "s")) return number(text.substr(0, text.size() - 1));
    if (endsWith(text, "m")) {
        const auto value = number(text.substr(0, text.size() - 1));
        return value ? std::optional<double>(*value * 60) : std::nullopt;
    }
    if (endsWith(text, "h")) {
        const auto value = number(text.substr(0, text.size() - 1));
        return value ? std::optional<double>(*value * 3600) : std::nullopt;
    }
    return number(text);
}

CLI::Validator durationValue() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            const auto seconds = parseDuration(value);
            if (!seconds) return "'" + value + "' is not a duration: give seconds (90, 1.5), 90s, 500ms, 2m or 1:30";
            char text[64];
            // Seventeen significant digits bring back exactly the same double when CLI11 reads the
            // text again.
            std::snprintf(text, sizeof text, "%.17g", *seconds);
            value = text;
            return {};
        },
        "DURATION");
}

CLI::Validator decibelsValue() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            std::string text = value;
            // Works on a copy, so the messages below can quote the text as typed. One sign at most
            // is removed: "-6dB" becomes "-6" and then "6", while "--6" leaves "-6", which
            // number() refuses.
            if (endsWith(text, "dB") || endsWith(text, "db")) text.resize(text.size() - 2);
            const bool negative = !text.empty() && text[0] == '-';
            if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.erase(0, 1);
            const auto magnitude = number(text);
            if (!magnitude) return "'" + value + "' is not a gain: give decibels (-6, +3.5, -6dB)";
            const double db = negative ? -*magnitude : *magnitude;
            // Both limits are themselves accepted.
            if (db < -100 || db > 60) return "'" + value + "' is out of range: a gain lies from -100 to +60 dB";
            char out[64];
            std::snprintf(out, sizeof out, "%.17g", db);
            value = out;
            return {};
        },
        "DB");
}

CLI::Validator wholeNumberValue() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            // The position of the first digit. Comparing the size with it refuses both an empty
            // text and a lone "-"; a leading "+" is refused as well. Only the form is tested, not
            // how large the number is.
            const size_t digits = value.rfind('-', 0) == 0 ? 1 : 0;
            if (value.size() > digits && value.find_first_not_of("0123456789", digits) == std::string::npos) return {};
            return "'" + value + "' is not a whole number";
        },
        "N");
}

}  // namespace kemoasio_tool
