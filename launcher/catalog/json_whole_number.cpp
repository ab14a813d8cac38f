/*
 * Converts JSON doubles to 64-bit integers and adds such integers without undefined behaviour.
 */
#include "launcher/catalog/json_whole_number.h"

#include <cmath>
#include <limits>

qint64 jsonWholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = std::trunc(value.toDouble());
    // The 64-bit limit is about 9.223e18; converting a double beyond it would be undefined.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return 0;
    return static_cast<qint64>(number);
}

qint64 saturatingSum(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // Only operands of the same sign can overflow, so the sign of b tells which limit was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}
