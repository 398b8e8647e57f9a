#pragma once

#include <cstdint>

// The command of a multiplayer pawn: its duration in whole milliseconds,
// the button bits, the view angles in their 16-bit encodings and the camera
// it was made with. Sent upstream by clients and copied whole into the
// pawn's controller.
struct PlayerInput
{
    uint8_t msec = 0;
    uint32_t buttons = 0;
    int16_t yaw = 0;
    int16_t pitch = 0;
    float cameraForward[3] = {0, 0, 0};
    float cameraRight[3] = {0, 0, 0};
    float cameraPosition[3] = {0, 0, 0};

    // Every camera value is a finite number.
    bool Finite() const;
};

// Four floats: positions and velocities of the movement code (the fourth
// is carried along).
struct Float4
{
    float x = 0, y = 0, z = 0, w = 0;
};

// The shared encodings of multiplayer movement: every peer rounds alike.
namespace MPEncoding
{
constexpr uint32_t kMoveForward = 0x02, kMoveBack = 0x04, kMoveRight = 0x08, kMoveLeft = 0x10, kJump = 0x20;
constexpr uint32_t kMovementBits = 0x1E, kButtonMask = 0x3E;
// One velocity step is 190/32768 m/s; encoding truncates toward zero and
// clamps (a non-number packs to 0).
int16_t PackSpeed(float v);
float UnpackSpeed(int16_t p);
// Radians to the command's yaw (x 32767/pi) and pitch (x 65535/pi),
// truncated and clamped to 16 bits (a non-number gives 0), and back.
int16_t EncodeYaw(float radians);
int16_t EncodePitch(float radians);
float DecodeYaw(int16_t v);
float DecodePitch(int16_t v);
} // namespace MPEncoding
