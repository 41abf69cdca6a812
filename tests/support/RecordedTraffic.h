#pragma once
// The hour of real station traffic beside the project (../shared/testdata). A replay test
// that cannot find it fails, unless the test command was told to skip such tests
// (TARVEL_SKIP_RECORDED_TRAFFIC=1), so a checkout elsewhere never passes without them.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace RecordedTraffic
{
inline QString path()
{
    return QStringLiteral(TARVEL_TRAFFIC_FILE);
}
inline bool skipWanted()
{
    return qEnvironmentVariableIntValue("TARVEL_SKIP_RECORDED_TRAFFIC") == 1;
}
} // namespace RecordedTraffic

// In a test body: reads the recording into `bytes`, or skips (when asked) or fails the test.
#define READ_RECORDED_TRAFFIC(bytes)                                                                                   \
    do {                                                                                                               \
        QFile recordedFile(RecordedTraffic::path());                                                                   \
        if (!recordedFile.open(QIODevice::ReadOnly)) {                                                                 \
            if (RecordedTraffic::skipWanted())                                                                         \
                GTEST_SKIP() << "recorded traffic skipped as asked";                                                   \
            FAIL() << "recorded traffic missing at " << RecordedTraffic::path().toStdString()                          \
                   << " (TARVEL_SKIP_RECORDED_TRAFFIC=1 skips the replay tests)";                                      \
        }                                                                                                              \
        (bytes) = recordedFile.readAll();                                                                              \
    } while (false)
