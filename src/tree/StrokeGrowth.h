#pragma once

#include "geometry/Vec3.h"
#include "model/TreeDocument.h"

// The stroke the main axis follows, grown step by step as the mouse or the
// remote commands draw it: each step is as long as the rule gives the main
// axis's segment at that node (trunkLength · treeScale, then each next one
// lengthRatio of the one before), so that the tree's segments meet its
// nodes. Each operation is one edit of the current document of kind (a step
// of the mouse's gesture, or an edit made at once).

// Starts a new stroke at point, discarding the previous one.
void BeginStroke(const Vec3& point, EditKind kind = EditKind::kAtOnce);
// Moves the stroke's target and, when it is at least a step away, adds one
// step towards it. A full or empty stroke is left as it is.
void ExtendStroke(const Vec3& target, EditKind kind = EditKind::kAtOnce);
// Adds one step in direction; false, with the stroke as it was, when it is
// full or empty or the direction has no unit vector (zero or not finite).
bool GrowStroke(const Vec3& direction, EditKind kind = EditKind::kAtOnce);
// The stroke is drawn no more: its guide line goes.
void EndStroke(EditKind kind = EditKind::kAtOnce);
