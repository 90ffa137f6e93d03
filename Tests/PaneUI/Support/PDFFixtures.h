#pragma once
// Small PDF documents written by hand for the preview's tests and benchmarks: letter-sized pages
// with a large page number, a filled-in text field and two links on the first page, and the
// encrypted copies qpdf makes of them.

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <fstream>
#include <string>
#include <vector>

namespace zorvik::paneui::testing {

inline std::string pdfDocument(int pages) {
    std::vector<std::string> objects;  // objects[i] is object i + 1
    const int firstPage = 5;
    auto pageObject = [&](int index) { return firstPage + index * 2; };
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(pageObject(i)) + " 0 R ";
    const int field = firstPage + pages * 2;
    const int uriLink = field + 1;
    const int fileLink = field + 2;
    const int fieldLook = field + 3;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + std::to_string(field) +
                      " 0 R] /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> >> >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
    for (int i = 0; i < pages; ++i) {
        std::string annots;
        if (i == 0) {
            annots = " /Annots [" + std::to_string(field) + " 0 R " + std::to_string(uriLink) + " 0 R " +
                     std::to_string(fileLink) + " 0 R]";
        }
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
                          "/F2 4 0 R >> >> /Contents " +
                          std::to_string(pageObject(i) + 1) + " 0 R" + annots + " >>");
        std::string content = "0.85 0.9 1 rg 36 36 540 720 re f 0.2 0.3 0.6 rg 36 700 540 56 re f "
                              "BT /F2 36 Tf 1 1 1 rg 56 714 Td (Seite " +
                              std::to_string(i + 1) + ") Tj ET BT /F1 14 Tf 0 0 0 rg 56 660 Td (Ein Testdokument mit " +
                              std::to_string(pages) + " Seiten.) Tj ET";
        for (int line = 0; line < 12; ++line) {
            content += " BT /F1 12 Tf 0.2 0.2 0.2 rg 56 " + std::to_string(520 - line * 30) +
                       " Td (Zeile " + std::to_string(line + 1) + " der Seite " + std::to_string(i + 1) + ") Tj ET";
        }
        if (i == 0) content += " BT /F1 12 Tf 0 0 0.8 rg 56 130 Td (https-Link) Tj ET BT 56 100 Td (Datei-Link) Tj ET";
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                          "\nendstream");
    }
    objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Wert) /F 4 /Rect [56 590 356 620] /P " +
                      std::to_string(pageObject(0)) +
                      " 0 R /DA (/Helv 12 Tf 0 g) /MK << /BG [1 1 1] /BC [0 0 0] >> /Border [0 0 1] /AP << /N " +
                      std::to_string(fieldLook) + " 0 R >> >>");
    objects.push_back("<< /Type /Annot /Subtype /Link /Rect [56 125 156 145] /Border [0 0 0] /A << /S /URI /URI "
                      "(https://example.invalid/) >> >>");
    objects.push_back("<< /Type /Annot /Subtype /Link /Rect [56 95 156 115] /Border [0 0 0] /A << /S /Launch /F "
                      "(other.pdf) >> >>");
    const std::string look = "q 1 1 1 rg 0 0 300 30 re f 0 0 0 RG 1 w 0.5 0.5 299 29 re S BT /Helv 12 Tf 0 g 6 10 Td "
                             "(Wert) Tj ET Q";
    objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 300 30] /Resources << /Font << /Helv 3 0 R >> >> "
                      "/Length " + std::to_string(look.size()) + " >>\nstream\n" + look + "\nendstream");

    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// A first page of these documents is drawn in `viewport`: its dark blue head band is on screen.
inline bool pageDrawn(QWidget& viewport) {
    const QImage image = viewport.grab().toImage();
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 120 && c.red() < 90 && c.green() < 110) return true;
        }
    }
    return false;
}

inline std::string writePDF(const std::string& path, int pages) {
    std::ofstream(path, std::ios::binary) << pdfDocument(pages);
    return path;
}

// Runs qpdf with `arguments`; true when it wrote its output (exit 0, or 3 for warnings).
inline bool runQpdf(const QStringList& arguments) {
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), arguments);
    if (!qpdf.waitForFinished(60000)) {
        qpdf.kill();
        qpdf.waitForFinished();
        return false;
    }
    return qpdf.exitStatus() == QProcess::NormalExit && (qpdf.exitCode() == 0 || qpdf.exitCode() == 3);
}

// An encrypted copy: `bits` 256 (AES-256), 128 with `aes` false (RC4); an empty user password
// makes an owner-password-only copy.
inline bool encryptPDF(const std::string& from, const std::string& to, const std::string& user,
                       const std::string& owner, int bits = 256, bool aes = true) {
    QStringList arguments{QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), QString::fromStdString(user),
                          QString::fromStdString(owner), QString::number(bits)};
    if (bits == 128) arguments << (aes ? QStringLiteral("--use-aes=y") : QStringLiteral("--use-aes=n"));
    arguments << QStringLiteral("--") << QString::fromStdString(from) << QString::fromStdString(to);
    return runQpdf(arguments);
}

}  // namespace zorvik::paneui::testing
