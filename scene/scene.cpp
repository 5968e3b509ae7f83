/*
 * Frees a BSP tree from a flat list of detached nodes, so destructor calls nest one level at most,
 * whatever the depth.
 */
#include "scene/scene.h"

namespace zo3 {

BspNode::~BspNode() {
    std::vector<std::unique_ptr<BspNode>> pending;
    if (first) pending.push_back(std::move(first));
    if (second) pending.push_back(std::move(second));
    while (!pending.empty()) {
        std::unique_ptr<BspNode> node = std::move(pending.back());
        pending.pop_back();
        // Emptied links leave the node's own destructor nothing to descend into.
        if (node->first) pending.push_back(std::move(node->first));
        if (node->second) pending.push_back(std::move(node->second));
        // node goes here, its children already taken out.
    }
}

}  // namespace zo3
