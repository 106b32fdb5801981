// One picture through the transform's surfaces, as the host program and the native reference
// both describe it: the picture (straight alpha) in an ARGB32 input surface, an output surface
// of the chosen format that starts empty or holding a background picture, blending on request.
// Portable: no Windows header.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/bmp_file.h"
#include "transform/dxt/memory_surface.h"

struct PictureJob {
    std::string input, output, background;  // background: empty for none
    uint32_t bands = 1;
    bool over = false;
    DXSAMPLEFORMAT outputFormat = DXPF_ARGB32;
    int threshold = -1;  // -1: left as created
};

// Parses "IN OUT [--bands N] [--over BG] [--format pm|argb] [--threshold T]" from argv[at..]
// up to a "+" or the end; at is left after the job (and its "+"). False on a malformed job.
inline bool ParsePictureJob(int argc, char** argv, int* at, PictureJob* job) {
    int i = *at;
    if (i + 1 >= argc) return false;
    job->input = argv[i++];
    job->output = argv[i++];
    while (i < argc && std::strcmp(argv[i], "+") != 0) {
        const std::string option = argv[i++];
        if (i >= argc) return false;
        const char* value = argv[i++];
        if (option == "--bands") {
            job->bands = uint32_t(std::atoi(value));
        } else if (option == "--over") {
            job->over = true;
            job->background = value;
        } else if (option == "--format") {
            if (std::strcmp(value, "pm") == 0)
                job->outputFormat = DXPF_PMARGB32;
            else if (std::strcmp(value, "argb") == 0)
                job->outputFormat = DXPF_ARGB32;
            else
                return false;
        } else if (option == "--threshold") {
            job->threshold = std::atoi(value);
        } else {
            return false;
        }
    }
    if (i < argc) ++i;  // the "+"
    *at = i;
    return true;
}

// The picture's samples packed into a surface of its format.
inline void FillSurface(const BmpPicture& picture, MemorySurface* surface) {
    SurfaceReadWriteCursor cursor(surface, surface->bounds());
    for (uint32_t y = 0; y < picture.height; ++y) {
        cursor.MoveToRow(y);
        cursor.PackAndMove(
            reinterpret_cast<const DXSAMPLE*>(&picture.bgra[size_t(y) * picture.width * 4]),
            picture.width);
    }
}

inline BmpPicture PictureOf(MemorySurface* surface) {
    BmpPicture picture;
    picture.width = surface->width();
    picture.height = surface->height();
    picture.bgra.resize(size_t(picture.width) * picture.height * 4);
    SurfaceReadCursor cursor(surface, surface->bounds());
    for (uint32_t y = 0; y < picture.height; ++y) {
        cursor.MoveToRow(y);
        cursor.Unpack(reinterpret_cast<DXSAMPLE*>(&picture.bgra[size_t(y) * picture.width * 4]),
                      picture.width, false);
    }
    return picture;
}
