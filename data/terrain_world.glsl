// What the terrain and whatever floats over it share: the terrain's
// uniforms (world to heightmap coordinates, texel size, the level the
// height search starts at, the clouds' scale, levels, colour and density),
// the cloud volume, and the air between the eye and a point of the world:
// low clouds in the valleys and a haze that turns into the sky's horizon
// far away. World z is up; colours are linear light.
uniform vec2 scale;
uniform float texel_size;
uniform int start_lod;
uniform vec3 clouds_scale;
uniform float clouds_feature_size;
uniform float clouds_upper_level;
uniform float clouds_full_level;
uniform vec3 clouds_color;
uniform float clouds_density;
uniform vec3 noise_scale;
uniform sampler3D clouds;

// The haze is the horizon colour of "skybox.object"; the light comes from
// where that sky has its sun. Chosen by eye.
const vec3 haze_color = vec3(0.42, 0.27, 0.36);
const float haze_density = 0.0008;
const vec3 sun_direction = vec3(-0.55, 0.8, 0.18);
const vec3 sun_color = vec3(1.0, 0.62, 0.35);

#pragma KVT stage(fragment)
// Density of the clouds at a point: none above the upper level, growing to
// full at the full level, shaped by the noise volume at two sizes.
float cloud_density(vec3 p)
{
	float cover = clamp((clouds_upper_level-p.z)/(clouds_upper_level-clouds_full_level), 0.0, 1.0);
	if(cover<=0.0)
		return 0.0;
	float shape = texture(clouds, p*clouds_scale).r;
	float detail = texture(clouds, p*clouds_scale*4.0).r;
	float n = shape*0.75+detail*0.25;
	return clouds_density*cover*smoothstep(0.45-cover*0.3, 0.75, n);
}

// How much of the light from a point reaches the eye, and what the clouds
// and the haze between them add: rgb the added light, a the transmittance.
// The clouds are sampled about once per feature size along the part of the
// ray below the clouds' upper level.
vec4 air_between(vec3 eye, vec3 p)
{
	vec3 ray = p-eye;
	float dist = length(ray);
	float transmit = 1.0;
	vec3 light = vec3(0.0);
	// The part of the ray below the upper level, as fractions of the ray.
	float t0 = 0.0;
	float t1 = 1.0;
	if(abs(ray.z)>1e-4)
	{
		float t_level = (clouds_upper_level-eye.z)/ray.z;
		if(ray.z<0.0)
			t0 = clamp(t_level, 0.0, 1.0);
		else
			t1 = clamp(t_level, 0.0, 1.0);
	}
	else if(eye.z>clouds_upper_level)
		t1 = 0.0;
	float span = (t1-t0)*dist;
	if(span>0.0)
	{
		int steps = int(clamp(ceil(span/clouds_feature_size), 1.0, 4.0));
		float step_length = span/float(steps);
		for(int i=0; i<steps; ++i)
		{
			vec3 q = eye+ray*(t0+(t1-t0)*(float(i)+0.5)/float(steps));
			float d = cloud_density(q)*step_length;
			float passed = exp(-d);
			light += transmit*(1.0-passed)*clouds_color;
			transmit *= passed;
		}
	}
	float haze = 1.0-exp(-dist*haze_density);
	light = light*(1.0-haze)+haze*haze_color;
	transmit *= 1.0-haze;
	return vec4(light, transmit);
}
