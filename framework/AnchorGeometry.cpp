/*
 * Moves a control's stored rectangle to follow its parent's change in client size, edge by edge,
 * and lays non-zero track limits over the system's proposal.
 */
#include "framework/AnchorGeometry.h"

// Example: the parent grows from 400 to 450 wide with the control at left 10, width 100, anchored
// left and right, so dW is 50, right goes from 110 to 160 and width becomes 150.
AnchorGeometry::Move AnchorGeometry::Step(int32_t newParentWidth, int32_t newParentHeight) {
  int32_t dW = newParentWidth - parentWidth;
  int32_t dH = newParentHeight - parentHeight;
  parentWidth = newParentWidth;
  parentHeight = newParentHeight;
  int32_t right = left + width;
  int32_t bottom = top + height;
  if (!anchors.top) top += dH;
  if (!anchors.left) left += dW;
  if (anchors.bottom) bottom += dH;
  if (anchors.right) right += dW;
  height = bottom - top;
  width = right - left;
  Move result;
  result.move = !(anchors.top && anchors.left);
  result.size = anchors.bottom || anchors.right;
  return result;
}

void ApplyTrackLimits(const TrackSize& minimum, const TrackSize& maximum, TrackSize& minTrack, TrackSize& maxTrack) {
  if (minimum.width) minTrack.width = minimum.width;
  if (minimum.height) minTrack.height = minimum.height;
  if (maximum.width) maxTrack.width = maximum.width;
  if (maximum.height) maxTrack.height = maximum.height;
}
