// cyclerflash: finds the cycler's controller boards, tells which need new
// firmware and updates them all together. Started without arguments.
#include <QApplication>
#include <memory>

#include "tools/cyclerflash/qt/FlashWindows.h"
#include "ui/qt/QtSeams.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kvui::installStartupSeams();
    std::unique_ptr<kvcf::Form1> form;
    auto end = [](int code) { QCoreApplication::exit(code); };
    kvcf::FrmSplash splash(
        [&] {
            form = std::make_unique<kvcf::Form1>(end);
            form->show();
            QCoreApplication::processEvents();
            form->load();
        },
        end);
    splash.show();
    return app.exec();
}
