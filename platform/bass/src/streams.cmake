# Core, streams, playback, channel data: sources, dependencies and tests.
