#pragma once

#include "reports/ReportDocument.h"

#include <QString>

class QPagedPaintDevice;
class QPainter;

// Draws and writes a run's page list. Every output draws the same pages at the same places.
namespace ReportOutput {
// Draws one page in twips with the painter's transform already set.
void drawPage(QPainter& painter, const ReportPage& page);
// Every page on a paged device (a PDF writer, a printer): the device is set to the document's Letter
// page in its orientation without margins; a device whose page differs is drawn scaled to fit.
// False when the device cannot be painted on.
bool drawDocument(const ReportDocument& doc, QPagedPaintDevice& device);
// The PDF file, written whole: a temporary file renamed into place. False (and errorText) on failure.
bool writePdf(const ReportDocument& doc, const QString& path, QString* errorText = nullptr);
// The text export: each page's texts on a character grid by their positions, a form feed between
// pages, UTF-8; written whole like the PDF.
QString toText(const ReportDocument& doc);
bool writeText(const ReportDocument& doc, const QString& path, QString* errorText = nullptr);
} // namespace ReportOutput
