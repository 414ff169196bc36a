// The response decoder lives with the controls of the common library; the
// HTTP client uses it under its own names.
#pragma once

#include "common/net/HttpResponseDecoder.h"

namespace zelvix::netdata {

using common::kDefaultMaxBody;
using common::THttpLimits;
using common::THttpResponseDecoder;

}  // namespace zelvix::netdata
