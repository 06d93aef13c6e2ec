#pragma once
// The pictures of the balls and of what happens around them (glows, hint arrows, multipliers,
// ripples, particles, stars, the explosion), drawn by code for the demo's ball descriptions.
//
// A ball's quad is drawn 64 units wide (scale 0.64 of the 100-unit quad) while its body has the
// description's diameter (40): every ball picture is `size` pixels square with the ball of radius
// size x 20 / 64 at its centre, so the picture and the body agree. Sheets of frames lie side by
// side, as the texture records cut them.
#include <cstdint>
#include <map>
#include <string>

#include "content/demo/DemoPictures.h"
#include "platform/render/Image.h"

namespace content {

// The eight ball colours, in the order of the balls' colour numbers (red, orange, yellow, green,
// light blue, blue, violet, pink).
inline constexpr uint32_t kBallColours[8] = {0xFFE8283Cu, 0xFFF58A1Fu, 0xFFF5D31Fu, 0xFF3CC83Cu,
                                             0xFF1FC8D8u, 0xFF2F5FE8u, 0xFF9A3CE0u, 0xFFF05AB4u};

// The colour numbers the multicolour ball shows, frame by frame (its colour cycle).
inline constexpr int kColourCycle[8] = {0, 2, 7, 4, 5, 1, 3, 6};

using PictureFunction = plat::Image (*)(const PictureParams&);
// The ball pictures by the name a description's "draw" gives.
const std::map<std::string, PictureFunction>& BallPictures();

} // namespace content
