// tenrod_guidepdf: renders the technical guide from its HTML source into the PDF
// that "Technical Guide" opens. Run by the build, with the offscreen platform.
//
//     tenrod_guidepdf resources/guide/technical-guide.html "Document/Technical Guide.pdf"
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: tenrod_guidepdf SOURCE.html OUTPUT.pdf\n");
        return 2;
    }
    QFile source(args[1]);
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tenrod_guidepdf: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    QTextDocument document;
    document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    document.setHtml(QString::fromUtf8(source.readAll()));

    // Written beside the target and renamed at the end, so that a failed run never
    // leaves a truncated guide where the application looks for it.
    const QString partial = args[2] + QStringLiteral(".part");
    {
        QPdfWriter pdf(partial);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(18, 16, 18, 16), QPageLayout::Millimeter);
        pdf.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
        pdf.setCreator(QStringLiteral("Tenrod"));
        // Without a page size of its own the document is laid out on the writer's
        // pages, with their numbers at the foot.
        document.print(&pdf);
    }
    QFile::remove(args[2]);
    if (!QFile::rename(partial, args[2])) {
        std::fprintf(stderr, "tenrod_guidepdf: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
