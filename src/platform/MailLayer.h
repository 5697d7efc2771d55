#pragma once

#include "common/Services.h"

#include <QStringList>

#include <memory>

// The mail layer: a composed message goes to the user's mail program through xdg-email, started with an
// argument list. The recipient travels as a mailto: address, so nothing stored in an address can act as an
// option of the program.

// False when the text holds a control character (a line break in an address or subject could add
// headers); a body may hold line breaks and tabs.
bool MailTextAcceptable(const QString& text, bool body);
// "mailto:" and the address, percent-encoded but for "@".
QString MailtoAddress(const QString& address);
// The arguments xdg-email is started with for the message.
QStringList XdgEmailArguments(const MailMessage& message);

// The real mail service: signed on when xdg-email can be found on the PATH.
std::unique_ptr<MailService> makeXdgMailService();
