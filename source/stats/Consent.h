#pragma once

/** The user's standing choice about anonymous usage data, kept in the settings store:
    whether the notice is due, and the three ways to answer it (OK, OPT OUT, the usage toggle).
    Message thread only. */
namespace kswStats
{
/** True when "KSW_FORCE_CONSENT" exists in the environment, whatever its value. */
bool consentForced();

/** Whether an opening editor should show the notice: always when forced, otherwise only while
    the user was never asked and statistics are on. Never inside the manifest generator. */
bool consentNoticeDue();

/** Whether the user has answered, here or in any other module or process: OK, OPT OUT or the
    usage toggle left its choice in the store. Until then recorded events wait in the queue. */
bool noticeAnswered();

/** Whether usage data is being shared ("shareUsageStats", on when absent). */
bool sharingUsage();

/** Whether records of this install may already have reached the server. */
bool anythingDelivered();

/** Stored before a request leaves, so an opt-out anywhere knows there is data to withdraw.
    False when it could not be stored: then nothing may leave. */
bool noteDelivery();

/** OK: the notice is acknowledged, sharing stays as it was, and the records that waited for
    the answer are delivered. */
void acknowledgeNotice();

/** OPT OUT: unless statistics are switched off, drops the queue, stops sharing and, if
    anything was delivered before, sends one last "opt_out"; then acknowledges the notice. */
void optOut();

/** The usage toggle: stores the new choice. Turning sharing off drops the queue and, if
    anything was delivered before, sends "opt_out" at once; turning it back on queues "opt_in". */
void setSharing (bool share);
} // namespace kswStats
