#pragma once

#include <httplib.h>

#include "accounts.h"

namespace kestrune::sandbox {

// Registers the account API under "/v1/app/", the Telegram confirmation page, and the
// connectivity-check and trace endpoints.
void addRoutes(httplib::Server& server, Accounts& accounts,
               std::function<void(const std::string&)> log);

}  // namespace kestrune::sandbox
