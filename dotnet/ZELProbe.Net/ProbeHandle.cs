using System;
using System.Runtime.InteropServices;

namespace ZELProbe
{
    // A probe of the library. The runtime holds a reference across every call
    // that takes it, so a probe is never removed while another thread is
    // inside the library with its handle; the last release removes it, from
    // Dispose or, for a probe its host forgot, from the finalizer.
    internal sealed class ProbeHandle : SafeHandle
    {
        public ProbeHandle() : base(IntPtr.Zero, true) { }

        public override bool IsInvalid
        {
            get { return handle == IntPtr.Zero; }
        }

        // Waits for a running operation to end, as ZEL_RemoveProbe does.
        protected override bool ReleaseHandle()
        {
            return Native.ZEL_RemoveProbe(handle) == 0;
        }
    }

    // An assessment of the library, destroyed by its last release as a probe
    // is removed by ProbeHandle's.
    internal sealed class ExposureHandle : SafeHandle
    {
        public ExposureHandle() : base(IntPtr.Zero, true) { }

        public override bool IsInvalid
        {
            get { return handle == IntPtr.Zero; }
        }

        protected override bool ReleaseHandle()
        {
            return Native.ZELX_ExposureDestroy(handle) == 0;
        }
    }
}
