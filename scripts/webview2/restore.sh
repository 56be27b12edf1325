#!/usr/bin/env bash
# The WebView2 SDK (headers and loader) for the Windows program: the version pinned in
# webview2.csproj, restored from NuGet through the dotnet client, which Debian 12 does not package,
# into the client's own package folder and copied to build/nuget from there. Once restored it is
# found in that folder again without the network, also for a fresh clone. Only `make windows`
# needs it; without it the Windows build makes the core and its tests only, and says so.
set -euo pipefail
cd "$(dirname "$0")/../.."

version=$(sed -n 's/.*Include="Microsoft.Web.WebView2" Version="\([^"]*\)".*/\1/p' scripts/webview2/webview2.csproj)
[ -f "build/nuget/microsoft.web.webview2/$version/build/native/include/WebView2.h" ] && exit 0
if ! command -v dotnet >/dev/null 2>&1; then
  echo "webview2: no dotnet client, so no WebView2 SDK: the Windows build makes its tests but not dorvo.exe"
  exit 0
fi
echo "webview2: restoring the WebView2 SDK $version"
DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 dotnet restore scripts/webview2/webview2.csproj \
  -p:BaseIntermediateOutputPath="$PWD/build/nuget/obj/" >/dev/null
package="${NUGET_PACKAGES:-$HOME/.nuget/packages}/microsoft.web.webview2/$version"
mkdir -p build/nuget/microsoft.web.webview2
cp -r "$package" build/nuget/microsoft.web.webview2/
