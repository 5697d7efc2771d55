#include "reports/ReportDefinitions.h"

// Placeholder until the report definitions land: no number has a definition yet.
std::optional<ReportDefinition> ReportDefinitionFor(int /*number*/, const ReportContext& /*context*/)
{
    return std::nullopt;
}
