# Recording devices, capture and encoders: sources, dependencies and tests.
