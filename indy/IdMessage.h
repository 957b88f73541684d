// A plain-text mail message: sender, recipients, copies, subject, priority, body lines.
#pragma once

#include <string>
#include <vector>

#include "rtl/Classes.h"

// Carried as the header "X-Priority" with the values 1 (highest) to 5 (lowest).
enum TIdMessagePriority { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };

// One address as text: "name <box@host>", "<box@host>" or "box@host".
class TIdEmailAddressItem {
 public:
  TIdEmailAddressItem() = default;
  explicit TIdEmailAddressItem(std::string text) : Text(std::move(text)) {}

  std::string Text;
  // The mailbox alone ("box@host"): the part between angle brackets when there is one,
  // else the whole text without surrounding blanks.
  std::string Address() const;
};

class TIdEmailAddressList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  const TIdEmailAddressItem& operator[](int index) const { return items_.at(static_cast<std::size_t>(index)); }
  TIdEmailAddressItem& Add(const std::string& text = std::string());
  void Clear() { items_.clear(); }

  // The list as one text, the addresses separated by ", ".
  std::string EMailAddresses() const;
  // Replaces the list by the addresses of a text separated by commas (or semicolons);
  // a comma inside double quotes or angle brackets does not separate. Empty parts are skipped.
  void SetEMailAddresses(const std::string& text);

 private:
  std::vector<TIdEmailAddressItem> items_;
};

class TIdMessage {
 public:
  TIdMessage() = default;

  // Back to the empty state: no addresses, no subject, no body, priority mpNormal.
  void Clear();

  TIdMessagePriority Priority = mpNormal;
  TIdEmailAddressItem From;
  TIdEmailAddressList Recipients;
  TIdEmailAddressList CCList;
  std::string Subject;
  TStringList Body;

  // The message as sent: the header lines and the body lines, each ended by CR LF.
  // Header texts lose any line break (a break cannot start a header of its own);
  // a subject with non-ASCII characters is encoded (RFC 2047).
  std::string Encode() const;
};

// "X-Priority" value of a priority: 1 to 5.
int PriorityHeaderValue(TIdMessagePriority priority);
