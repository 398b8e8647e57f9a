-- The sample tank: every tank of the game is built from this table.
-- Lengths in metres, masses in kilograms, angles in radians; chassis space
-- has x to the right, y up and z forward.
local function Wheel(x, z, steers)
    return {
        Axle = (z > 0) and 0 or 1,
        Radius = 0.5, Width = 0.4, Mass = 40,
        Friction = 1.6, ViscosityFriction = 0.25,
        DoesSteer = steers,
        TorqueRatio = 0.25,
        MaxBrakingTorque = 1500, MinPedalInputToBlock = 0.9, IsConnectedToHandbrake = not steers,
        Length = 0.4, Strength = 30, DampingCompression = 4.4, DampingRelaxation = 2.3,
        HardPointX = x, HardPointY = -0.3, HardPointZ = z,
        DirectionX = 0, DirectionY = -1, DirectionZ = 0,
    }
end

TankDefinitions = {
    WheelsCount = 4,
    GearsCount = 3,
    RenderWheels = true,
    SimpleShape = true,
    SimpleShapeXSize = 1.2, SimpleShapeYSize = 0.5, SimpleShapeZSize = 2.0,
    SimpleShapeXBumper = 0.8, SimpleShapeYBumper = 0.9, SimpleShapeZBumper = 1.2,
    ChassisConvexShape = "chassis",
    Chassis = { Mass = 1500 },
    Wheels = {
        MinTimeToBlock = 1.0,
        Wheel0 = Wheel(-1.1, 1.5, true),
        Wheel1 = Wheel(1.1, 1.5, true),
        Wheel2 = Wheel(-1.1, -1.5, false),
        Wheel3 = Wheel(1.1, -1.5, false),
    },
    Steering = {
        MaxSteeringAngle = 0.6, MaxSpeedFullSteeringAngle = 5,
        SlopeChangePointX = 0.5, InitialSlope = 0.7, DeadZone = 0.05, AutoReverse = true,
    },
    Engine = {
        Torque = 600, MinRPM = 1000, OptRPM = 4000, MaxRPM = 6000,
        TorqueFactorAtMinRPM = 0.8, TorqueFactorAtMaxRPM = 0.8,
        ResistanceFactorAtMinRPM = 0.05, ResistanceFactorAtOptRPM = 0.1, ResistanceFactorAtMaxRPM = 0.3,
    },
    Transmission = {
        DownshiftRPM = 2000, UpshiftRPM = 5000, PrimaryTransmissionRatio = 3,
        ClutchDelayTime = 0.2, ReverseGearRatio = 2,
    },
    Gears = { GearRatio0 = 2.5, GearRatio1 = 1.5, GearRatio2 = 1.0 },
    AeroDynamics = {
        AirDensity = 1.3, FrontalArea = 3, DragCoefficient = 0.7, LiftCoefficient = 0, ExtraGravityY = -5,
    },
    AngularVelocityDamper = { NormalSpinDamping = 0.1, CollisionSpinDamping = 3, CollisionThreshold = 1.5 },
    RaycastVehicle = {
        FrictionEqualizer = 0.5, TorqueRollFactor = 0.3, TorquePitchFactor = 0.3, TorqueYawFactor = 0.3,
        ExtraTorqueFactor = 0, ChassisUnitInertiaYaw = 1.0, ChassisUnitInertiaRoll = 0.6, ChassisUnitInertiaPitch = 0.8,
    },
}
