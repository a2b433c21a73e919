/*
 * Fixes at construction, from ThemeFlag, whether paintEvent uses DrawThemedButton or QPushButton's
 * own painting. Later changes to the flag leave existing buttons unchanged.
 */
#include "gui/kit/ThemedButton.h"

#include "gui/kit/Theme.h"

#include <QPainter>

ThemedButton::ThemedButton(QWidget* parent) : ThemedButton(QString(), parent) {}

ThemedButton::ThemedButton(const QString& text, QWidget* parent) : QPushButton(text, parent), ownerDraw_(ThemeFlag() != 0) {}

void ThemedButton::paintEvent(QPaintEvent* event) {
    if (!ownerDraw_) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    DrawThemedButton(this, painter);
}
