// Channel and pair lists as the user types them.
#pragma once

#include <string>
#include <vector>

namespace kemoasio_tool {

// "1,2,5,6" or "1-4" or a mix ("1-2,7,8"): 1-based channel numbers in the
// order given. Throws a usage error naming what is wrong.
std::vector<int> parseChannelList(const std::string& text, const std::string& what);

// Checks a generic device's channel list: even length (whole pairs), at most
// maxCount entries, each number between 1 and available.
void checkChannelList(const std::vector<int>& channels, const std::string& what, size_t maxCount, int available);

// "1-2,3-4" (pairs of a group, by their first channel), or "all".
// Returns the pair labels ("1-2", "3-4"), or {"all"}.
std::vector<std::string> parsePairList(const std::string& text);

// The side of a pair that a mono recording keeps: 0 left (the pair's first
// channel), 1 right.
int sideByName(const std::string& name);

// A pair's label narrowed to one side: "mic 3-4" becomes "mic 3" or "mic 4";
// a label without channel numbers ("line", "S/PDIF") gets "left" or "right".
std::string sideLabel(const std::string& pairLabel, int side);

// The channel map of a file to play: for each output channel in order, the
// 0-based file channel it plays, -1 for silence. From --map text ("1,1",
// "2,1", "1-4,0,0": 1-based file channels, 0 for silence, repeats allowed;
// an even number of entries, up to 8), checked against the file's
// channels; for empty text the file's channels in order. Throws a usage
// error naming what is wrong.
std::vector<int> channelMapFor(const std::string& text, int fileChannels, const std::string& fileName);

// The file channels that output pair k of a map plays, 1-based, 0 for
// silence.
std::vector<int> pairSources(const std::vector<int>& map, size_t pair);
// What output pair k plays, in a summary: the file's name (source), and
// when --map was given (mapText not empty) its channels, "tone.wav channels 2,1".
std::string pairPlayedText(const std::string& source, const std::string& mapText, const std::vector<int>& map,
                           size_t pair);

}  // namespace kemoasio_tool
