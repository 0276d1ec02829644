#pragma once
// Shows a top-level window at the given size and waits until it is on screen (exposed), so that
// focus, painting and key events behave as for a user; false when it never gets there.
//
//     QVERIFY(showExposed(*m_form, 800, 600));
#include <QTest>
#include <QWidget>

inline bool showExposed(QWidget &window, int width, int height)
{
    window.resize(width, height);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}
