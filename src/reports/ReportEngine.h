#pragma once

class ReportLayout;

// Runs a layout: opens its data, raises report start, formats every band instance once in data order,
// paginates the formatted bands (page headers and footers and repeated group headers are formatted per
// page), fills the page count and raises report end. The page list lands in the layout's document().
class ReportEngine
{
public:
    static void run(ReportLayout& layout);

private:
    class Runner;
    class Pager;
};
