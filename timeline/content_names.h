// The show's content by name: the pictures and the programs that the set-up
// loads, the composition draws, the capture plays and the fixture makes; the
// scene sets are named with their states in the show's plan (show_plan.h).
#pragma once

#include "timeline/show_plan.h"

namespace zo3 {

// The pictures, in the order the set-up loads them.
enum PictureIndex { kLogo = 0, kMap, kPhoto1, kPhoto2, kPhoto3, kPhoto4, kPhoto5, kPictureCount };

// Archive entries of the pictures.
constexpr const char* kPictureEntryNames[kPictureCount] = {
    "logo.png", "mapa.png", "foto1.png", "foto2.png", "foto3.png", "foto4.png", "foto5.png"};
// Their names in listings of the frame plan.
constexpr const char* kPictureShortNames[kPictureCount] = {"logo",  "map",   "foto1", "foto2",
                                                           "foto3", "foto4", "foto5"};

// The script programs, one per scene state.
constexpr int kProgramCount = 5;
constexpr const char* kProgramNames[kProgramCount] = {"qz0", "qz1", "qz2", "zo3", "qz4"};

// Written beside the content by the content build, for the makers' player:
// one line per built file or archive entry, "NAME<tab>SOURCE", naming the
// source file it was made from (zo3.plg from content/zo3.plg, a scene set's
// and a photograph's entries from their scene).
constexpr const char* kContentSourcesFile = "zo3.sources";

}  // namespace zo3
