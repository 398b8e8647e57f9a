/*
 * Converts unit quaternions to rotation matrices and Euler angles and back. ToMatrix and
 * FromMatrix share one sign convention: the difference of two mirrored off-diagonal elements is
 * four times w times a component, and their sum is four times the product of two components.
 * ToEuler works from the same matrix elements, computed straight from the quaternion.
 */
#include "Core/Math/Quaternion.h"

#include <cmath>

#include "Core/Math/MathRoutines.h"

Matrix Quaternion::ToMatrix() const
{
    return Matrix(1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), 0,
                  2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x), 0,
                  2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y), 0,
                  0, 0, 0, 1);
}

Quaternion Quaternion::FromMatrix(const Matrix& mat)
{
    const auto& m = mat.m;
    Quaternion q;
    const float t = m[0][0] + m[1][1] + m[2][2];
    // The trace is 4w² − 1, so r is 2w and s is 1/(4w), which turns each difference into a
    // component. The identity gives t = 3, r = 2, w = 1 and x, y, z = 0.
    if (t > 0)
    {
        const float r = std::sqrt(t + 1);
        const float s = 0.5f / r;
        q.w = r / 2;
        q.x = (m[2][1] - m[1][2]) * s;
        q.y = (m[0][2] - m[2][0]) * s;
        q.z = (m[1][0] - m[0][1]) * s;
        return q;
    }

    // The largest diagonal element decides which component is computed
    // first; the other two follow it in the cycle x → y → z → x. For a
    // rotation matrix the root's argument is at least 1 here.
    static constexpr int next[3] = {1, 2, 0};
    int i = m[1][1] > m[0][0] ? 1 : 0;
    if (m[2][2] > m[i][i])
        i = 2;
    const int j = next[i];
    const int k = next[j];

    float v[3];
    const float r = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1);
    const float s = 0.5f / r;
    v[i] = r / 2;
    q.w = (m[k][j] - m[j][k]) * s;
    v[j] = (m[i][j] + m[j][i]) * s;
    v[k] = (m[i][k] + m[k][i]) * s;
    q.x = v[0];
    q.y = v[1];
    q.z = v[2];
    return q;
}

Quaternion Quaternion::FromEuler(float ax, float ay, float az)
{
    return EulerToQuaternion(ax, ay, az);
}

Vector Quaternion::ToEuler() const
{
    constexpr float T = 0.001f;
    const float s = 2 * (w * y - x * z);
    const float oneMinus = 1 - s * s;
    // s is the sine of the y angle. Within about 1.8 degrees of ±90 degrees c is set to 0, which
    // selects the branch where x and z turn about the same axis; z is then fixed at 0 and x takes
    // the whole turn.
    const float c = std::fabs(oneMinus) > T ? std::sqrt(oneMinus) : 0.0f;

    float ex, ez;
    if (std::fabs(c) > T)
    {
        ex = std::atan2(2 * (x * w + z * y) / c, (1 - 2 * x * x - 2 * y * y) / c);
        ez = std::atan2(2 * (x * y + w * z) / c, (1 - 2 * y * y - 2 * z * z) / c);
    }
    else
    {
        ex = std::atan2(2 * (x * w - z * y), 1 - 2 * x * x - 2 * z * z);
        ez = 0;
    }
    return Vector(ex, std::atan2(s, c), ez);
}
