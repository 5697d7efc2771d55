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
// True when the text is one plain address (local part and domain of letters, digits and ". _ + -", one
// "@", no leading "-"). xdg-email decodes the address again and pastes it into the command of some mail
// programs, where a quote, comma or blank could add recipients.
bool MailAddressAcceptable(const QString& address);
// "mailto:" and the address, percent-encoded but for "@".
QString MailtoAddress(const QString& address);
// The arguments xdg-email is started with for the message.
QStringList XdgEmailArguments(const MailMessage& message);

// The user's own folder (0700) below the cache folder that holds the attachments of sent mails.
QString MailAttachmentRoot();
// A new folder of one mail below the attachment root (the root made the user's own, 0700, first); empty with
// why set when it cannot be made.
QString NewPrivateMailFolder(QString* why);
// Copies file into a new folder of its own below the attachment root, under shownName, so that a later
// mail never replaces what an earlier one attaches. The copy's path, or empty with why set.
QString PrivateMailAttachment(const QString& file, const QString& shownName, QString* why);
// Removes the attachment folders last changed more than maxAgeSeconds ago: by then the mail program that
// took one has long sent it or dropped it.
void RemoveOldMailAttachments(qint64 maxAgeSeconds = 24 * 3600);

// The real mail service: signed on when xdg-email can be found on the PATH. A send waits only for the
// program to start; a program that later ends in failure is logged and reported then.
std::unique_ptr<MailService> makeXdgMailService();
