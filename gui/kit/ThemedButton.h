// A push button that, made while the theme is on, draws itself as the
// theme's rounded gradient button (DrawThemedButton, gui/kit/Theme.h); made
// with the theme off it stays a plain push button.
#pragma once

#include <QPushButton>

class ThemedButton : public QPushButton {
public:
    explicit ThemedButton(QWidget* parent = nullptr);
    explicit ThemedButton(const QString& text, QWidget* parent = nullptr);

    bool ownerDrawn() const { return ownerDraw_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool ownerDraw_;
};
