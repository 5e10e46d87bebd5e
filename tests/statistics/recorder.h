// Test helper: records what a runner emits and waits for it.
#pragma once

#include "statistics/processrunner.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTest>
#include <optional>

using namespace tenrod;

struct RunnerEvent
{
    QString text;
    bool prompt;
    qint64 at; // ms since the recorder was made
};

class RunnerRecorder : public QObject
{
public:
    explicit RunnerRecorder(ProcessRunner& runner)
    {
        m_clock.start();
        connect(&runner, &ProcessRunner::rawOutput, this, [this](const QString& text, bool prompt) {
            events.append({text, prompt, m_clock.elapsed()});
        });
        connect(&runner, &ProcessRunner::terminated, this, [this](int code) { exitCode = code; });
    }

    qint64 now() const { return m_clock.elapsed(); }

    // Waits until `count` events arrived after index `from`.
    bool waitForEvents(qsizetype from, qsizetype count, int ms = 15000)
    {
        return QTest::qWaitFor([&] { return events.size() >= from + count; }, ms);
    }
    // Waits until an event after index `from` ended with a prompt.
    bool waitForPrompt(qsizetype from, int ms = 15000)
    {
        return QTest::qWaitFor(
            [&] {
                for (qsizetype i = from; i < events.size(); ++i)
                    if (events[i].prompt)
                        return true;
                return false;
            },
            ms);
    }
    bool waitForExit(int ms = 15000)
    {
        return QTest::qWaitFor([&] { return exitCode.has_value(); }, ms);
    }
    // The texts of the events from index `from` on, joined; with markers removed when
    // `asShown` is set, as the console shows them.
    QString textSince(qsizetype from, bool asShown = false) const
    {
        QString all;
        for (qsizetype i = from; i < events.size(); ++i)
            all += asShown ? ProcessRunner::removeOutputMarkers(events[i].text) : events[i].text;
        return all;
    }

    QList<RunnerEvent> events;
    std::optional<int> exitCode;

private:
    QElapsedTimer m_clock;
};
