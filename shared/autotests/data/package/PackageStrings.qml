import Lumivane.Tools

PackageStringsBase {
    readonly property string series: "test series"
}
