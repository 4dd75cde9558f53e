#pragma once

#include <QString>

// Hands a link to the user's web browser. Links come from the shop server and a
// setting, so only http and https are opened; anything else (file:, local paths,
// script or custom schemes) is refused with one log line.
namespace ExternalUrl {

bool open(const QString& link);

} // namespace ExternalUrl
