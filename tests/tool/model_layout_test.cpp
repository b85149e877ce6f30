// The tool keeps its own copy of where each model's channel groups lie on
// its driver (it shows them in 'kemoasio devices' and labels its pairs by
// them); the library decides where an open call really takes them from.
// Here every preset is recorded with the counter signal on every device,
// group by group, and each recorded channel must be the device channel the
// tool's listing names for it.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tool_run.h"

using namespace kemo::tooltest;

namespace {

std::vector<std::filesystem::path> presets() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(KEMOASIO_PRESET_DIR))
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The preset with the counter signal on every device, whatever it had: the
// counter names the device channel each sample came from.
std::string withCounter(const WorkDir& dir, const std::filesystem::path& preset) {
    std::ifstream in(preset);
    auto doc = nlohmann::json::parse(in);
    for (auto& device : doc.at("devices")) device["signal"] = "counter";
    return dir.write(preset.stem().string() + "-counter.json", doc.dump());
}

}  // namespace

TEST(ToolModelLayout, EveryPresetRecordsFromTheChannelsTheToolLists) {
    const auto files = presets();
    ASSERT_GE(files.size(), 6u) << "presets in " << KEMOASIO_PRESET_DIR;
    WorkDir dir;
    int groupsChecked = 0;
    for (const auto& preset : files) {
        SCOPED_TRACE(preset.filename().string());
        const std::string desc = withCounter(dir, preset);
        const RunOutcome listing = runTool(dir, {"devices", "--json", "--virtual", desc});
        ASSERT_EQ(listing.status, 0) << listing.err;
        const auto doc = nlohmann::json::parse(listing.out);
        for (const auto& model : doc.at("models")) {
            if (!model.at("present").get<bool>()) continue;
            const std::string key = model.at("model");
            for (const char* group : {"mic", "line", "spdif", "aesebu"}) {
                std::vector<int> listed = model.at(group).get<std::vector<int>>();
                if (listed.empty()) continue;
                // A model's microphone stream carries its first two pairs.
                if (listed.size() > 4) listed.resize(4);
                SCOPED_TRACE(key + " " + group);
                const RunOutcome r = runTool(dir, {"record", "--virtual", desc, "--model", key, "--src", group,
                                                   "--pairs", "all", "--one-file", "--seconds", "0.02", "-o", "g.wav"});
                ASSERT_EQ(r.status, 0) << r.out << r.err;
                const auto wav = readWav(dir.file("g.wav"));
                ASSERT_TRUE(wav);
                ASSERT_EQ(wav->channels, static_cast<int>(listed.size()));
                ASSERT_GT(wav->frames(), 0);
                for (size_t k = 0; k < listed.size(); ++k)
                    EXPECT_EQ(wav->samples[k] >> 24, listed[k] - 1) << "file channel " << k + 1;
                ++groupsChecked;
            }
        }
    }
    // The presets hold six models, most with three groups or more.
    EXPECT_GE(groupsChecked, 18);
}
