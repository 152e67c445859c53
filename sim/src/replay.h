#pragma once
// Replay: a camera plays a sequence of image files instead of generating
// its image ([camera N.P] replay = files or a folder). PNG files (8 or 16
// bits, grey or colour; png_reader.h) and raw files (.raw, of the size and
// kind given by replay_raw) are read when a FIFO takes the camera, checked
// against the format's size, and written in the FIFO's pixel kind: 8-bit
// samples through the colour encoder (image_encode.h), 16-bit grey samples
// whole into 16-bit grey kinds (shifted down into 10/12/14-bit containers).
// The sequence loops, or with replay_loop = 0 ends after its last frame.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/src/image.h"
#include "sim/src/png_reader.h"

namespace vexsim {

struct ReplayDef {
    std::vector<std::string> files;  // files in playing order, or one folder (its .png and .raw files by name)
    bool loop = true;                // replay_loop
    int32_t rawWidth = 0, rawHeight = 0, rawKind = -1; // replay_raw = W, H, KIND (0 grey 8, 9 grey 16 LE, 7 RGB24)
    bool any() const { return !files.empty(); }
};

struct ReplaySequence {
    std::vector<DecodedImage> frames;
    std::vector<std::string> names; // the file of each frame
    bool loop = true;
};

// Reads every file of a replay for a W x H format; empty or the problem
// (a file that cannot be read, or whose size is not the format's).
std::string loadReplay(const ReplayDef& def, int32_t width, int32_t height, std::shared_ptr<const ReplaySequence>* out);

// Writes a frame into the planes of an image (rows of pitchBytes); tone
// (or null) maps 8-bit samples.
void fillReplay(const ImageLayout& l, uint8_t* const* planes, int32_t pitchBytes, const DecodedImage& frame,
                bool greyCamera, const uint8_t* tone);

} // namespace vexsim
