/*
 * Turns the channel, pair and side texts of the command line into numbers and labels, and throws
 * usage errors for what does not fit. parseChannelList and channelMapFor share one list parser and
 * hand it a function that builds their own error. That parser knows only the syntax; the device's
 * limits are left to checkChannelList, which runs afterwards on the parsed list. Channel numbers
 * are 1-based as typed, but a finished channel map holds 0-based file channels with -1 for
 * silence, and pairSources converts them back for display.
 */
#include "device/channels.h"

#include <charconv>
#include <set>

#include "base/errors.h"

namespace kemoasio_tool {
namespace {

std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // Empty parts are kept: "1,,2" gives "1", "" and "2", and an empty text gives one empty
        // part. parseNumber refuses them, so a stray comma is an error.
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

bool parseNumber(const std::string& text, int& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // The whole text must be used up, so "2x" fails, and so does a number too large for an int.
    return result.ec == std::errc() && result.ptr == end;
}

// The numbers and ranges of a list ("1-2,7,8"), in the order given; 0
// stands alone for silence where zeroAllowed. `bad` makes the error of a
// reason.
template <typename Bad>
std::vector<int> parseNumbers(const std::string& text, bool zeroAllowed, const Bad& bad) {
    std::vector<int> numbers;
    for (const auto& part : splitCommas(text)) {
        // A leading minus counts as the dash of a range: "-5" has an empty first number and is
        // refused as a range.
        const size_t dash = part.find('-');
        int first = 0;
        int last = 0;
        if (dash == std::string::npos) {
            if (!parseNumber(part, first)) throw bad("'" + part + "' is not a channel number");
            last = first;
        } else if (!parseNumber(part.substr(0, dash), first) || !parseNumber(part.substr(dash + 1), last)) {
            throw bad("'" + part + "' is not a channel range");
        }
        // Only a lone 0 means silence; "0-2" falls through to the next check and is refused.
        if (zeroAllowed && dash == std::string::npos && first == 0) {
            numbers.push_back(0);
            continue;
        }
        if (first < 1 || last < 1)
            throw bad(zeroAllowed ? "channel numbers start at 1 (0 alone is silence)" : "channel numbers start at 1");
        if (last < first) throw bad("range '" + part + "' runs backwards");
        // Also bounds the loop below: "1-32" passes with a difference of 31, "1-33" does not, and
        // a huge range cannot fill the memory.
        if (last - first >= 32) throw bad("range '" + part + "' is longer than any device");
        for (int c = first; c <= last; ++c) numbers.push_back(c);
    }
    return numbers;
}

// The output channels a file plays to when no map is given: channels 1-2
// to the first pair, 3-4 to the second and so on, a mono file on both
// channels of a pair, silence on the right of an odd last channel.
std::vector<int> defaultChannelMap(int fileChannels) {
    // Index 0 twice is the file's one channel on both sides; silence is -1, so three channels give
    // {0, 1, 2, -1}.
    if (fileChannels == 1) return {0, 0};
    std::vector<int> map;
    for (int c = 0; c < fileChannels; ++c) map.push_back(c);
    if (fileChannels % 2 != 0) map.push_back(-1);
    return map;
}

}  // namespace

std::vector<int> parseChannelList(const std::string& text, const std::string& what) {
    return parseNumbers(text, false, [&](const std::string& why) {
        return usageError("bad channel list '" + text + "' for " + what + ": " + why);
    });
}

void checkChannelList(const std::vector<int>& channels, const std::string& what, size_t maxCount, int available) {
    const auto bad = [&](const std::string& why) { return usageError("bad channel list for " + what + ": " + why); };
    // An empty list needs its own test: its length is even and within the maximum, so it would
    // pass the others.
    if (channels.empty()) throw bad("no channels given");
    if (channels.size() % 2 != 0)
        throw bad(counted(static_cast<long long>(channels.size()), "channel") +
                  " given; audio moves in pairs, give an even number");
    if (channels.size() > maxCount)
        throw bad(counted(static_cast<long long>(channels.size()), "channel") + " given; at most " +
                  std::to_string(maxCount) + " are possible here");
    std::set<int> seen;
    for (int c : channels) {
        if (c > available)
            throw bad("channel " + std::to_string(c) + " does not exist (the device has " + std::to_string(available) +
                      ")");
        if (!seen.insert(c).second) throw bad("channel " + std::to_string(c) + " is named twice");
    }
}

std::vector<std::string> parsePairList(const std::string& text) {
    if (text == "all") return {"all"};
    std::vector<std::string> labels;
    for (const auto& part : splitCommas(text)) {
        // "3-4" passes, "2-3" does not, since a pair begins on an odd channel. "all" within a
        // longer list has no dash and fails as well. Whether the device has the pair is left to
        // the caller.
        const size_t dash = part.find('-');
        int first = 0;
        int second = 0;
        if (dash == std::string::npos || !parseNumber(part.substr(0, dash), first) ||
            !parseNumber(part.substr(dash + 1), second) || first < 1 || second != first + 1 || first % 2 != 1)
            throw usageError("bad pair list '" + text + "': pairs are written 1-2, 3-4, 5-6 or 7-8");
        labels.push_back(part);
    }
    return labels;
}

int sideByName(const std::string& name) {
    if (name == "left") return 0;
    if (name == "right") return 1;
    throw usageError("unknown side '" + name + "' (sides: left, right)");
}

std::string sideLabel(const std::string& pairLabel, int side) {
    const size_t space = pairLabel.rfind(' ');
    // Only the last word is read as numbers: for "mic 3-4" the three characters "3-4" are cut off
    // and the chosen number is put after "mic ".
    const std::string numbers = space == std::string::npos ? pairLabel : pairLabel.substr(space + 1);
    const size_t dash = numbers.find('-');
    int first = 0;
    int second = 0;
    if (dash != std::string::npos && parseNumber(numbers.substr(0, dash), first) &&
        parseNumber(numbers.substr(dash + 1), second))
        return pairLabel.substr(0, pairLabel.size() - numbers.size()) + std::to_string(side == 0 ? first : second);
    return pairLabel + (side == 0 ? " left" : " right");
}

std::vector<int> channelMapFor(const std::string& text, int fileChannels, const std::string& fileName) {
    if (text.empty()) return defaultChannelMap(fileChannels);
    std::vector<int> map = parseNumbers(text, true, [&](const std::string& why) {
        return usageError("bad channel map '" + text + "' for --map: " + why);
    });
    const std::string file = fileName == "-" ? std::string("stdin") : "'" + fileName + "'";
    // An entry is compared while still 1-based, as typed, and then lowered: "2,1,0,0" becomes {1,
    // 0, -1, -1}.
    for (int& c : map) {
        if (c > fileChannels)
            throw usageError("--map " + text + " names file channel " + std::to_string(c) + ", but " + file + " has " +
                             counted(fileChannels, "channel"));
        c -= 1;
    }
    if (map.size() % 2 != 0)
        throw usageError("--map " + text + " names " + counted(static_cast<long long>(map.size()), "output channel") +
                         "; outputs play in pairs: give an even number of entries, 0 for silence");
    if (map.size() > 8)
        throw usageError("--map " + text + " names " + std::to_string(map.size()) +
                         " output channels; the tool plays up to 8 (4 pairs)");
    return map;
}

// The map must hold both entries of the pair; the index is not checked. Adding 1 turns -1 back
// into 0, so pair 1 of {1, 0, -1, -1} gives {0, 0}.
std::vector<int> pairSources(const std::vector<int>& map, size_t pair) {
    return {map[2 * pair] + 1, map[2 * pair + 1] + 1};
}

std::string pairPlayedText(const std::string& source, const std::string& mapText, const std::vector<int>& map,
                           size_t pair) {
    if (mapText.empty()) return source;
    const auto sources = pairSources(map, pair);
    return source + " channels " + std::to_string(sources[0]) + "," + std::to_string(sources[1]);
}

}  // namespace kemoasio_tool
