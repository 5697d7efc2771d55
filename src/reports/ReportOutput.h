#pragma once

#include "reports/ReportDocument.h"

#include <QString>
#include <functional>

class QPagedPaintDevice;
class QPainter;

// Draws and writes a run's page list. Every output draws the same pages at the same places. Each takes
// an optional progress call, made after each page with the pages done and the total; returning false
// stops the output: a file is then not written (a file of that name keeps what it held).
namespace ReportOutput {
using PageProgress = std::function<bool(int done, int total)>;
// Draws one page in twips with the painter's transform already set.
void drawPage(QPainter& painter, const ReportPage& page);
// Every page on a paged device (a PDF writer, a printer): the device is set to the document's Letter
// page in its orientation without margins; a device whose page differs is drawn scaled to fit.
// False when the device cannot be painted on or the progress call stopped it.
bool drawDocument(const ReportDocument& doc, QPagedPaintDevice& device, const PageProgress& progress = {});
// The PDF file, written whole: a temporary file renamed into place. False (and errorText, empty when
// stopped by the progress call) on failure.
bool writePdf(const ReportDocument& doc, const QString& path, QString* errorText = nullptr,
              const PageProgress& progress = {});
// The text export: each page's texts on a character grid by their positions, a form feed between
// pages, UTF-8; written whole like the PDF, a page at a time.
QString toText(const ReportDocument& doc);
QString pageText(const ReportDocument& doc, const ReportPage& page);
bool writeText(const ReportDocument& doc, const QString& path, QString* errorText = nullptr,
               const PageProgress& progress = {});
} // namespace ReportOutput
