#pragma once

/** The host's X error policy, as DAWs have it: an error about a window that no
    longer exists (a plug-in destroys its editor's windows on its own message
    thread, so the host can still be asking about them) is counted and ignored;
    any other X error is counted as a fault. Without a policy, Xlib's default
    handler ends the process on the first error. */
class X11ErrorPolicy
{
public:
    /** Installs the policy; call again after plug-ins may have replaced it. */
    static void install();

    static int vanishedWindowErrors();
    static int otherErrors();
};
