/*
 * Copies libzip's error text out before the temporary record is released.
 */
#include "engine/zip/zip_error.h"

#include "engine/zip/error_record.h"

namespace engine::zip {

std::string CodeText(int code) { return ErrorRecord(code).Text(); }

}  // namespace engine::zip
