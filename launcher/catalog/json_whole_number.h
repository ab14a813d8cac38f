#pragma once
// Byte counts and sizes in release and job documents are JSON numbers; the fraction is dropped.
#include <QJsonValue>

// The number without its fraction; 0 for anything else, and for a number outside the 64-bit range.
qint64 jsonWholeNumber(const QJsonValue& value);

// a + b, held at the 64-bit limits instead of overflowing: sizes summed from a release document
// can be as large as the document makes them.
qint64 saturatingSum(qint64 a, qint64 b);
