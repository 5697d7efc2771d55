#pragma once

#include "framework/RecordDeclaration.h"

#include <QVariant>

// The windows over the products and what hangs on them, as record-window declarations: products,
// releases and contacts.
namespace ProductWindows {

RecordDeclaration products();
RecordDeclaration releases();
RecordDeclaration contacts();

// Every product with a description, for the release window's list.
extern const char* const kProductListSql;
// The products a contact holds (its CustomerID bound), each once, by description.
extern const char* const kLicensedProductsSql;
// A release row of the table itself, by product and release number (both bound), for its save.
extern const char* const kReleaseRowSql;
// No row of the release table: the buffer a new release is written through.
extern const char* const kNoReleaseSql;

// The number a product's key box holds, as the product reports take it (0 for no number).
long productNumber(const QString& keyText);

extern const char* const kNoProductsMessage;
extern const char* const kReleaseExistsMessage;
extern const char* const kInvalidDateMessage;
extern const char* const kReleaseNumberMessage;

// A release number as typed: empty, or one to three parts of digits joined by ".".
bool isReleaseNumber(const QString& text);

} // namespace ProductWindows
