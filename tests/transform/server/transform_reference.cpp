// What the transform makes of pictures, computed natively with the same row loop and surfaces
// from a profile file: the end-to-end test compares the host's output under Wine with this.
//   transform_reference PROFILE.icm|none JOB [+ JOB ...]     (JOB as in picture_job.h)
// "none" passes the pixels through, as the work routine does without a usable profile.
#include <cstdio>
#include <cstring>

#include "tests/transform/server/picture_job.h"
#include "transform/correction/correction.h"
#include "transform/correction/profile_reader.h"
#include "transform/work_band.h"

namespace {

bool Run(const char* profile, const PictureJob& job) {
    BmpPicture picture, background;
    if (!ReadBmp(job.input, &picture)) return false;
    MemorySurface in(picture.width, picture.height, DXPF_ARGB32);
    MemorySurface out(picture.width, picture.height, job.outputFormat);
    FillSurface(picture, &in);
    if (!job.background.empty()) {
        if (!ReadBmp(job.background, &background) || background.width != picture.width ||
            background.height != picture.height)
            return false;
        FillSurface(background, &out);
    }
    CorrectionState state;
    const bool correct = std::strcmp(profile, "none") != 0 && LoadProfileFromFile(&state, profile);
    SurfaceReadCursor reader(&in, in.bounds());
    SurfaceReadWriteCursor writer(&out, out.bounds());
    const int32_t go = 1;
    const bool done = CorrectBandRows(&reader, &writer, picture.width, picture.height, &go,
                                      job.over, job.outputFormat, &state, correct);
    ReleaseCorrectionTables(&state);
    return done && WriteBmp(job.output, PictureOf(&out));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: transform_reference PROFILE.icm|none IN OUT [options] [+ ...]\n");
        return 2;
    }
    int status = 0;
    for (int at = 2; at < argc;) {
        PictureJob job;
        if (!ParsePictureJob(argc, argv, &at, &job)) return 2;
        if (!Run(argv[1], job)) {
            std::fprintf(stderr, "%s: failed\n", job.input.c_str());
            status = 1;
        }
    }
    return status;
}
