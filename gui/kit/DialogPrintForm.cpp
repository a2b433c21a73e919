#include "gui/kit/DialogPrintForm.h"

#include "communication/utilities/Logger.h"
#include "platform/AtomicSave.h"
#include "ui/Seams.h"
#include "ui/qt/ControlId.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPrinter>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <unistd.h>

namespace {

// Pages larger than any report are refused rather than read.
constexpr std::size_t kPageCap = 16u * 1024u * 1024u;

}  // namespace

DialogPrintForm::DialogPrintForm(QWidget* parent) : ThemedPopupDialog(IDD, parent) {
    setWindowTitle("Printing...");
    browser_ = kvui::withControlId(new QTextBrowser, 1408);
    auto* ok = kvui::withControlId(new QPushButton("OK"), 1);
    ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(browser_);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    resize(500, 400);
}

DialogPrintForm::~DialogPrintForm() = default;

std::unique_ptr<QTextDocument> DialogPrintForm::loadPage(const std::string& path) {
    std::string html;
    if (!kvplat::readFileBounded(path, html, kPageCap)) return nullptr;
    auto doc = std::make_unique<QTextDocument>();
    // Pictures are named relative to the page's folder.
    doc->setBaseUrl(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absolutePath() + "/"));
    doc->setHtml(QString::fromUtf8(html.data(), qsizetype(html.size())));
    // Laying the page out loads its pictures, so a copy made for printing has them.
    doc->documentLayout()->documentSize();
    return doc;
}

void DialogPrintForm::showEvent(QShowEvent* e) {
    ThemedPopupDialog::showEvent(e);
    if (navigated_) return;
    Navigate();
    // The page has loaded once the dialog is up.
    QTimer::singleShot(0, this, [this] { OnDownloadComplete(); });
}

void DialogPrintForm::Navigate() {
    navigated_ = true;
    browser_->setSource(QUrl::fromLocalFile(QString::fromStdString(path_)));
    pending_ = true;
}

void DialogPrintForm::OnDownloadComplete() {
    if (!pending_) return;
    pending_ = false;
    print();
}

void DialogPrintForm::print() {
    printed_ = false;
    QPrinter printer;
    kvui::PrintRequest r;
    r.title = "Print";
    r.document = path_;
    r.printer = &printer;
    r.owner = this;
    const kvui::PrintAnswer a = kvui::printDialog(r);
    if (!a.ok) return;
    if (!a.pdfPath.empty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(a.pdfPath));
    }
    std::unique_ptr<QTextDocument> page = loadPage(path_);
    bool canStart = page && printer.isValid();
    if (canStart && printer.outputFormat() == QPrinter::PdfFormat) {
        const QString folder = QFileInfo(printer.outputFileName()).absolutePath();
        canStart = !printer.outputFileName().isEmpty() && ::access(folder.toLocal8Bit().constData(), W_OK) == 0;
    }
    if (!canStart) {
        LogDiagF("DialogPrintForm: print on %s failed.", path_.c_str());
        return;
    }
    page->print(&printer);
    printed_ = true;
}

