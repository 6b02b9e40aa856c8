/*
 * Runs one CTreeMesh walk over the tree and copies its segments out, leaving the skeleton empty on
 * any failure.
 */
#include "tree/TreeSkeleton.h"

#include <new>

bool BuildTreeSkeleton(const TreeDescription& tree, TreeSkeleton& skeleton) {
  skeleton = {};
  try {
    const CTreeMesh mesh(tree);
    if (!mesh.Valid()) return false;
    mesh.Skeleton(skeleton);
  } catch (const std::bad_alloc&) {
    skeleton = {};
    return false;
  }
  return true;
}
