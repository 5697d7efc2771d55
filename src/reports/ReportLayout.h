#pragma once

// Report layouts: bands of controls in twips on a Letter page, run by the report engine.
//
// How to declare a layout (ListLayouts.cpp holds complete ones):
//   class rptThings : public ReportLayout {
//   public:
//       rptThings() : ReportLayout("rptThings", 10050) {
//           addSharedHeader(*this);                 // ReportLayouts.h: logo, titles (then addSharedFooter)
//           auto& ph = addSection(SectionKind::PageHeader, "PageHeader", 975);
//           ph.addLabel("lblDescription", {90, 630, 3870, 270}, "Description").setFont({"Arial", 10, true});
//           auto& grp = addSection(SectionKind::GroupHeader, "GroupHeader1", 435);
//           grp.groupBy = "GroupName";               // rows must arrive sorted by the group columns
//           grp.keep = Keep::FirstDetail;            // or Keep::WholeGroup; grp.repeat = true repeats it per
//           page grp.addField("txtGroup", {0, 180, 3330, 270}, "GroupName"); auto& det =
//           addSection(SectionKind::Detail, "Detail", 360); det.addField("txtDate", {7740, 0, 1440, 270},
//           "DateOfLastUpdate").setFormat("mm/dd/yyyy"); det.addCheckBox("chkClosed", {5760, 0, 270, 270},
//           "IsClosedCode"); addSection(SectionKind::GroupFooter, "GroupFooter1", 0);   // footers close
//           headers innermost first onFormat("GroupHeader1", [this] { ... field("GroupName") ... });
//       }
//   };
// Bands are added in print order: ReportHeader, PageHeader, group headers (outermost first), Detail,
// group footers (innermost first), PageFooter, ReportFooter. Positions are from the band's top-left corner.
//
// Events: reportStart (data open, before any band; call unload() to end the run with nothing),
// onFormat(band, fn) (before each band instance prints: once per group, per detail row, per page for
// page headers and footers and for each repetition of a repeated group header), reportEnd. While a band
// formats, field(column) reads its row (a group footer: the group's last row) and eof() is true at the
// footers that close the last rows. Controls and bands are reached by name, whatever its case (control(),
// section()); a missing name gives nullptr and the helpers setCaption()/setVisible() skip it. Controls are
// found through an index of their names, made on first use and again when controls are added: a
// control's name is not changed once it is added. Changes made by events persist for the rest of the run
// (e.g. switching off a footer's new page at the last group).
//
// The engine: run() reads the rows forward, formats every band once and paginates as it goes, and leaves
// the page list in document(), which ReportOutput draws to a PDF file, a printer or the preview, or writes
// as text. Only the rows and bands of what is not placed yet are held, so field() reads the rows of the
// bands being formatted, not rows far above.

#include "framework/modPictures.h"
#include "reports/ReportData.h"
#include "reports/ReportDocument.h"

#include <QAnyStringView>
#include <QLine>
#include <QMap>
#include <QMargins>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class ReportLayout;

enum class SectionKind {
    ReportHeader,
    PageHeader,
    GroupHeader,
    Detail,
    GroupFooter,
    PageFooter,
    ReportFooter
};
enum class ControlKind { Label, Field, CheckBox, Line, Image, SubReport };
enum class NewPage { None = 0, Before = 1, After = 2 };
enum class Keep { None, FirstDetail, WholeGroup };
// A field's summary: the report's page count, or a running count of its column's non-Null values
// within the group named by resetGroup (the whole report when empty).
enum class Summary { None, PageCount, RunningCount };

class ReportControl
{
public:
    QString name;
    ControlKind kind = ControlKind::Label;
    QRect rect; // twips, from the band's top-left
    QLine line; // lines only
    ReportFont font;
    ReportAlign align = ReportAlign::Left;
    QString text;      // a label's caption, a field's text (bound fields: set from the row before the event)
    QString dataField; // bound column
    QString format;    // "mm/dd/yyyy", "#,##0" or empty
    bool visible = true;
    bool canGrow = false; // a field that shows all its lines and grows its band
    bool filled = false;  // a caption set from data (setCaption): it grows like a field
    bool checked = false; // check boxes
    Summary summary = Summary::None;
    QString resetGroup;
    ImageBox image;                          // image controls
    std::shared_ptr<ReportLayout> subReport; // sub-report controls; none prints nothing

    ReportControl& setFont(const ReportFont& f)
    {
        font = f;
        return *this;
    }
    ReportControl& setAlign(ReportAlign a)
    {
        align = a;
        return *this;
    }
    ReportControl& setFormat(const QString& f)
    {
        format = f;
        return *this;
    }
    ReportControl& setCanGrow(bool grow = true)
    {
        canGrow = grow;
        return *this;
    }
    ReportControl& setVisible(bool v)
    {
        visible = v;
        return *this;
    }
};

class ReportSection
{
public:
    ReportSection(SectionKind kind, QString name, int height);

    QString name;
    SectionKind kind;
    int height;
    bool visible = true;
    NewPage newPage = NewPage::None;
    QString groupBy;     // group headers
    bool repeat = false; // group headers: formatted again at the top of each further page of the group
    Keep keep = Keep::None;

    ReportControl& addLabel(const QString& name, QRect rect, const QString& caption = {});
    ReportControl& addField(const QString& name, QRect rect, const QString& dataField = {});
    ReportControl& addCheckBox(const QString& name, QRect rect, const QString& dataField);
    ReportControl& addLine(const QString& name, QLine line);
    ReportControl& addImage(const QString& name, QRect rect);
    ReportControl& addSubReport(const QString& name, QRect rect);

    ReportControl* control(const QString& name) const;
    const std::vector<std::unique_ptr<ReportControl>>& controls() const { return m_controls; }

private:
    ReportControl& add(ControlKind kind, const QString& name, QRect rect);
    std::vector<std::unique_ptr<ReportControl>> m_controls;
};

class ReportLayout
{
public:
    ReportLayout(QString name, int printWidth);
    virtual ~ReportLayout();
    ReportLayout(const ReportLayout&) = delete;
    ReportLayout& operator=(const ReportLayout&) = delete;

    const QString& name() const { return m_name; }
    int printWidth() const { return m_printWidth; }

    // Page set-up: 1 portrait, 2 landscape; margins in twips.
    int orientation = 1;
    QMargins margins{1080, 720, 1080, 360};
    // The detail band (with its group headers and footers) in this many columns, down then across.
    int columns = 1;
    int columnWidth = 0; // 0: the print width shared out
    // The preview's caption.
    QString caption;

    ReportSection& addSection(SectionKind kind, const QString& name, int height);
    ReportSection* section(const QString& name) const;
    ReportControl* control(QAnyStringView name) const;
    const std::vector<std::unique_ptr<ReportSection>>& sections() const { return m_sections; }
    void setCaption(QAnyStringView controlName, const QString& text);
    void setVisible(QAnyStringView controlName, bool visible);

    // DataControl1: the query and its bound values, or rows given directly.
    ReportDataControl& dataControl() { return m_data; }

    // Events.
    std::function<void()> reportStart;
    std::function<void()> reportEnd;
    void onFormat(const QString& sectionName, std::function<void()> handler);

    // While running.
    bool eof() const;
    QVariant field(QAnyStringView column) const; // Null at no row
    int pageNumber() const { return m_pageNumber; }
    void unload() { m_unloaded = true; }
    bool unloaded() const { return m_unloaded; }
    // Why the run could not make the whole report (a sub-report's query, the page spool); empty when
    // nothing failed. A failed run leaves no pages.
    const QString& failure() const { return m_failure; }
    bool failed() const { return !m_failure.isEmpty(); }
    // From an event: a part of the report could not be read; the run ends as failed, saying why.
    void fail(const QString& why)
    {
        if (m_failure.isEmpty())
            m_failure = why;
    }

    // Called every few rows while the run goes on, with the rows read and the pages finished so far;
    // returning false cancels the run, which then leaves no pages.
    std::function<bool(int rows, int pages)> progress;

    // Formats and paginates once; false when the layout unloaded itself (nothing to show), the run
    // was cancelled or it failed.
    bool run();
    bool hasRun() const { return m_ran; }
    bool cancelled() const { return m_cancelled; }
    const ReportDocument& document() const { return m_document; }

private:
    friend class ReportEngine;
    QString m_name;
    int m_printWidth;
    std::vector<std::unique_ptr<ReportSection>> m_sections;
    QMap<QString, std::function<void()>> m_handlers;
    ReportDataControl m_data;
    int m_row = -1;
    bool m_atEnd = false;
    int m_pageNumber = 0;
    bool m_unloaded = false;
    bool m_ran = false;
    bool m_cancelled = false;
    QString m_failure;
    ReportDocument m_document;
    // field() by column name: the names asked for so far and their columns, by a hash of the name.
    struct ColumnName
    {
        size_t hash;
        QString name;
        int index;
    };
    mutable std::vector<ColumnName> m_columnIndex;
    // control() by name: every control, by a hash of its name, in print order within a hash.
    struct ControlName
    {
        size_t hash;
        ReportControl* control;
    };
    mutable std::vector<ControlName> m_controlIndex;
    mutable size_t m_controlsIndexed = 0; // the number of controls when the index was made
    mutable bool m_otherNames = false;    // a control's name is not plain ASCII: found by search
    void indexControls() const;
};
