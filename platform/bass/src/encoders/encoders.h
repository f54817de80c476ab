// What the rest of the layer asks of the encoders.
#pragma once

namespace vocamo::bass {

// Stops every encoder whose channel has been freed (BASS_Free, after freeing the streams, whose
// AUTOFREE encoders finished with them), as BASS_Encode_Stop would.
void StopDetachedEncoders();

}  // namespace vocamo::bass
