// A small notice shown over a window while the program works ("Reading the
// plate..."): a topmost popup with a dialog frame, a title bar only when it
// has a title, centred on its owner (on the screen without one), sized to
// its message (lines break only where the message has line breaks), holding
// the mouse and the keyboard while it is shown, so the user cannot work
// elsewhere meanwhile.
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <string>

class NotifyBox : public QWidget {
public:
    NotifyBox();
    ~NotifyBox() override;

    void SetMessage(const std::string& message);
    void SetTitle(const std::string& title);
    void SetOwner(QWidget* owner);

    // Hides a box that is shown, then shows it anew: laid out, centred,
    // painted, with the focus, the mouse and the keyboard.
    void Show();
    // Lets the mouse and the keyboard go and hides the box.
    void Hide();
    // Lays the box out and paints it again (after a new message).
    void Refresh();
    bool IsShown() const { return shown_; }

    static constexpr int kMargin = 16;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Layout();

    QString message_;
    QString title_;
    QColor background_;
    QColor textColour_ = Qt::black;
    QPointer<QWidget> owner_;
    bool shown_ = false;
};
