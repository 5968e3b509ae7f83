// The map: a plan of the cave drawn from its scene, with contour lines
// every metre of height, its outline, the pool, the stalactites, the lantern
// and the camera's walk through it, a scale bar, and beside the plan the
// show's title and credits: the ending's picture.
#pragma once

#include "content/pictures/picture_settings.h"
#include "content/pictures/text_renderer.h"

#include <string>
#include <vector>

namespace zo3 {

// Which of the scene's objects the map draws, and how.
struct MapPlan {
    // The plan: contour lines, the outline and the faces of material "POOL"
    // filled; every object with faces but the edges' when allNodes.
    bool allNodes = false;
    std::vector<std::string> nodes = {"cave"};
    // Drawn by their edges, as rings seen from above.
    std::vector<std::string> edges = {"stalactites"};
    float contourStep = 1000;  // millimetres between contour lines
    float outlineHeight = 2500;  // millimetres: the contour drawn as the outline
    // The walk is the camera's path from show time walkFrom to walkTo, the
    // camera running at cameraRate (track units a second).
    double walkFrom = 107.52;
    double walkTo = 138.24;
    double cameraRate = 10;
    std::string camera;  // the camera that walks, by name; empty: the file's first
    // What names the nodes and edges in messages.
    std::string nodesKey = "map: nodes";
    std::string edgesKey = "map: edges";
};

// From the scene's glTF (the objects of `plan`, the faces of its lights as
// the lantern, and its camera), with its lettering in the two fonts. Throws
// DataError when the scene cannot be read or lacks an object the plan names.
GreyImage caveMap(const std::string& scenePath, const std::string& labelFont,
                  const std::string& titleFont, const MapPlan& plan = {},
                  const MapSettings& look = kPictureSettings.map);

}  // namespace zo3
