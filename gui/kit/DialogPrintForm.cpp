#include "gui/kit/DialogPrintForm.h"

#include "communication/utilities/Logger.h"
#include "platform/AtomicSave.h"
#include "ui/Seams.h"
#include "ui/qt/ControlId.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPalette>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <unistd.h>

namespace {

// Pages larger than any report are refused rather than read.
constexpr std::size_t kPageCap = 16u * 1024u * 1024u;
// The paper's margin when the printer gives none.
constexpr qreal kMarginMm = 15.0;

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
    const QFileInfo page(QString::fromStdString(path));
    doc->setBaseUrl(QUrl::fromLocalFile(page.absolutePath() + "/"));
    // A copy of the document keeps its address but not its base: relative
    // names are then taken from the page's own address.
    doc->setMetaInformation(QTextDocument::DocumentUrl, QUrl::fromLocalFile(page.absoluteFilePath()).toString());
    doc->setHtml(QString::fromUtf8(html.data(), qsizetype(html.size())));
    return doc;
}

int DialogPrintForm::paintPages(QTextDocument& page, QPainter& painter, const QSizeF& pageSize,
                                const std::function<bool()>& nextPage) {
    if (!(pageSize.width() > 0) || !(pageSize.height() > 0)) return 0;
    page.setPageSize(pageSize);
    const int pages = page.pageCount();
    for (int i = 0; i < pages; ++i) {
        if (i > 0 && !(nextPage && nextPage())) return i;
        const QRectF view(0, i * pageSize.height(), pageSize.width(), pageSize.height());
        painter.save();
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = view;
        // Black text on paper, whatever the palette of the screen.
        context.palette.setColor(QPalette::Text, Qt::black);
        page.documentLayout()->draw(&painter, context);
        painter.restore();
    }
    return pages;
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
    // The document itself is painted page by page (a copy of it would lay
    // its pictures out anew): scaled from the document's pixels, which are
    // the screen's, to the printer's.
    if (printer.pageLayout().margins(QPageLayout::Millimeter).isNull())
        printer.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);
    QPainter painter;
    if (!painter.begin(&printer)) {
        LogDiagF("DialogPrintForm: print on %s failed.", path_.c_str());
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal documentDpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    const qreal scale = qreal(printer.logicalDpiX()) / (documentDpi > 0 ? documentDpi : 96.0);
    const QRectF area = printer.pageLayout().paintRectPixels(printer.resolution());
    painter.scale(scale, scale);
    paintPages(*page, painter, QSizeF(area.width() / scale, area.height() / scale),
               [&printer] { return printer.newPage(); });
    painter.end();
    printed_ = true;
}

