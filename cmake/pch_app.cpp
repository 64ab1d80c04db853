// Anchor for the shared precompiled header of the Qt targets.
