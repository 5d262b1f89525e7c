#pragma once
// The Naver Pay connect commands. No checkpoint server is configured in this
// system: the enrollment commands report the protected attempt file and check
// what an administrator submits, and every request that would need the
// checkpoint is refused with a fixed code.

#include "commands/command_table.h"

namespace npay {

// npay_checkpoint_configure, npay_checkpoint_enrollment_status,
// npay_checkpoint_enrollment_preview, npay_checkpoint_enrollment_confirm,
// npay_checkpoint_enroll, npay_connect_readiness, npay_journal_original,
// npay_journal_begin, npay_journal_begin_cancel, npay_journal_mark_unknown,
// npay_journal_approve.
void register_npay_commands(commands::CommandTable& table);

}  // namespace npay
