#pragma once

// Driving the real window as a user does: widgets found by their object
// names, clicked and typed into with QTest, conditions awaited.

#include "ui/screens/workspace.h"
#include "ui/widgets/kit.h"
#include "ui/widgets/shared_widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QWidget>

#include <functional>

namespace stelmar::test {

inline bool waitFor(const std::function<bool()>& condition, int ms = 10000)
{
    return QTest::qWaitFor(condition, ms);
}

/// The visible widget of type T named `name` below `root`, or null.
template<typename T = QWidget>
T* visibleChild(const QWidget* root, const QString& name)
{
    if (!root) {
        return nullptr;
    }
    for (T* widget : root->findChildren<T*>(name)) {
        if (widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

/// Brings `widget` into view in the scroll area it sits in, as a user
/// scrolls to it.
inline void scrollTo(QWidget* widget)
{
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            scroll->ensureWidgetVisible(widget, 0, 40);
            QApplication::processEvents();
            return;
        }
    }
}

inline void click(QWidget* widget)
{
    scrollTo(widget);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

/// Clicks into a text field and types `text` as keystrokes.
inline void typeInto(QLineEdit* edit, const QString& text)
{
    click(edit);
    edit->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(edit, text);
}

/// Every single-line text on screen below `root` that is narrower than it
/// wants to be, so it shows cut: "objectName: text".
inline QStringList elidedTexts(const QWidget* root)
{
    QStringList cut;
    for (const QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->sizeHint().width() <= widget->width() + 1) {
            continue;
        }
        QString text;
        if (const auto* label = qobject_cast<const ui::ElidedLabel*>(widget)) {
            text = label->text();
        } else if (const auto* badge = qobject_cast<const ui::MiniBadge*>(widget)) {
            text = badge->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            text = button->text();
        }
        if (!text.isEmpty()) {
            cut << widget->objectName() + QStringLiteral(": ") + text;
        }
    }
    return cut;
}

} // namespace stelmar::test
